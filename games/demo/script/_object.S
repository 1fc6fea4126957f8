#RULE_ETC
; The manga symbols of the demo. Each symbol is a label, its pictures, its type and its steps.
; A sprite name "#SET@NAME" or @MANPU NAME,SLOT starts one on the sprite's slot.
;
; A sweat drop beside the face: it slides down and fades out, then ends.
:SWEAT
TYPE:FACE
GRA:MP_SWEAT
X62,Y-44,P1
[14,Y+2,F-16,W2,]
E
; An anger mark that throbs (a table read there and back), until the sprite changes.
:ANGER
TYPE:FACE
GRA:MP_ANGER
TABLE0R:760,840,920,1000,1080,1160
X-62,Y-58,P1
[0,M>0,W2,]
; A heart that turns three times about its upright axis (past a quarter turn its back, frame 2,
; shows), then stays.
:HEART
TYPE:FACE
GRA:MP_HEART1,MP_HEART2
X70,Y-70,P1
[96,RY+8,~,]
H
; An exclamation mark that pops up over the head and holds the story until it ends or a click;
; then the sparkles follow it.
:SURPRISE
TYPE:TOP,CLICK
GRA:MP_EXCLAIM
SE:CHIME
CHAIN:SPARKLE
X84,Y20,M300,S1,P1
[7,M+100,~,]
W40
E
; Two sparkles (sub-pictures) that spin and fade where the exclamation was.
:SPARKLE
TYPE:TOP
GRA:MP_SPARK
#0,1,-64,50
#1,1,84,30,200,1400
[16
#0,,,-3,-14,,+8
#1,,,-2,-12,,-12
W1,]
E
