; The title script of the minimal demo: the save controls are set and the title waits.
@SAVECTRL 0
:top
@SLEEP 1000
@GO top
