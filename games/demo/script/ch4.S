; 夕凪のホーム ― 終幕
@BG bg_park,14
@MUSIC 1
@SPR #YUAN0,#HAAN0,1
@IN_SPR 1,320,0,-40
【$1】
[cv H005]「$0。[=]……また、会えるよな」
@SPR #YUAST,#HAAS0,0
【$0】
[cv Y008]「[E 3]当たり前でしょ。[E 0]――いってらっしゃい、$1」
@CLRS 18
@BG S000,300
@WIN_CLOSE 600
@MUSIC -10
!V13 = 1
@SLEEP 500
@JMP credits
