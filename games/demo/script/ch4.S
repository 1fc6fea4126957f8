; 夕凪のホーム ― 終幕
@BG bg_park,14
@SPR #YUAN0,#HAAN0,1
@IN_SPR 1,320,0,-40
【ハル】
「ユキ。[=]……また、会えるよな」
@SPR #YUAST,#HAAS0,0
【ユキ】
「[E 3]当たり前でしょ。[E 0]――いってらっしゃい、ハル」
@CLRS 18
@BG S000,300
@WIN_CLOSE 600
!V13 = 1
@SLEEP 500
@JMP stitle
