; 漫符の部屋: the manga symbols on their own. A sweat drop and an anger mark from sprite names
; ("#SET@NAME"), a heart that turns, started by a SYNC line in time with a voice, and an
; exclamation mark that holds the story until it ends or a click, chained into sparkles.
@SAVECTRL 0
@TITLEMODE 0
@MUSIC 2
@BG #ROOM_EVENING,1
@WIN_OPEN 300
@SPR #YUAN0@SWEAT,1
【$0】
「えっと……アルバム、見てただけだよ？」
@SPR #YUAD0@ANGER,1
【$0】
「のぞき見しないでって、いつも言ってるでしょ！」
@SPR #YUAS0,1
@SYNC 600,M,HEART,0
【$0】
[cv Y004]「……よし。ちゃんと言おう。今日のうちに」
@SPR #YUAO0,1
@MANPU SURPRISE,0
【$0】
「あ、流れ星！」
窓の外を、光がひとすじ横切っていった。
@CLRS 1
@JMP stitle
