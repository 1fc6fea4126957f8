#RULE_SPR
; Yuki (ユキ) and Haru (ハル): a body, four faces and two parts each. A set is named
; #<prefix><body><face><part>, e.g. #YUAS0 (Yuki smiling) or #HAADT (Haru, sad, in tears).
PREFIX:YU,yuki_
{
BODY:A,body
FACE:N,face_normal,130,80
FACE:S,face_smile,130,80
FACE:O,face_surprised,130,80
FACE:D,face_sad,130,80
PARTS:0,
PARTS:B,blush,130,80
PARTS:T,tear,130,80
}
PREFIX:HA,haru_
{
BODY:A,body
FACE:N,face_normal,120,96
FACE:S,face_smile,120,96
FACE:O,face_surprised,120,96
FACE:D,face_sad,120,96
PARTS:0,
PARTS:B,blush,120,96
PARTS:T,tear,120,96
}
; The window faces: portraits.
#YUKI_FACE
YUKI_PORTRAIT
#HARU_FACE
HARU_PORTRAIT
