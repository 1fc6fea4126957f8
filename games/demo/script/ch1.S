; 夕凪のホーム ― 第一幕: 夕方の部屋
; The story of the demo title. Every scene shows some of what the engine can do.
@SAVECTRL 0
; TITLEMODE 0: a new game starts (the game's variables are reset and saving is allowed).
@TITLEMODE 0
; The player names the two of them (names.S).
@CALL names
!V10 = 0
; The room: music 2 (made from an Ogg recording), and the door as she comes in.
@MUSIC 2
@MASK rule_diagonal
@BG S000,0
@WIN_OPEN 300
六月の終わり。[F 1]明日[F 0]、$1はこの町を出ていく。
@BG #ROOM_EVENING,5
@SE DOOR
わたしは[~ひぐれ]日暮れの部屋で、古いアルバムを[~ひら]開いていた。
; "@ANGER" after the set name: the anger mark of _object.S throbs beside her face.
@SPR #YUAD0@ANGER,1
【$0】
[cv Y001]「……$1のばか。なんで今まで、[C fc8]黙ってた[C fff]のよ」
@SPR #YUADT,1
写真の中のわたしたちは、いつも笑っている。[W 400]ページをめくるたびに、知らない夏が一枚ずつ増えていく気がした。
; A flashback in sepia: five photographs of the two of them.
@MFADE 800,rule_circle
; A memory is no place to save: SAVECTRL 1 forbids saving until SAVECTRL 0.
@SAVECTRL 1
!S15 = 15779990
@BG #PARK_SPRING,2
@SPR #YUAS0,#HAAS0,#YUAO0,2
【$0】
[cv Y002]「[S 40]これは……小学校の遠足。[S 0]こっちは中学の文化祭」
@SPR #YUAS0,#HAAS0,#YUAO0,#HAAN0,0
【$0】
[cv Y003]「夏祭りに、雪の日の[~かまくら]かまくら。$1はいつも隣にいた」
@SPR #YUAS0,#HAAS0,#YUAO0,#HAAN0,#YUANB,0
>
五枚の写真に、五つの季節。どれにも$1がいて、どれにもわたしがいた。
@CLRS 16
!S15 = 0
@SAVECTRL 0
@BG #ROOM_EVENING,17
@SPR #YUAN0,1
【$0】
[cv Y004]「……よし。ちゃんと言おう。今日のうちに」
@CLRS 1
@JMP ch2
