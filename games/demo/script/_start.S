; The start script: straight to the title.
@JMP stitle
