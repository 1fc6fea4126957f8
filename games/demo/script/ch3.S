; 夕凪のホーム ― 第三幕: 二人で歩く町
@OVR OFF,0
@CLRS 0
@IF V10 = 1 @GO park
@GO station
:park
@BG #PARK_SPRING,15
!S18 = 1
@OVR ovl_rain,0
; Rain on the leaves: a looping effect that fades in over two seconds.
@BGCV OFF
@LPSEFI RAIN,2000,0
@SPR #YUAS0,#HAAN0,2
公園のベンチには、昔と同じ場所に同じ★の落書きが残っていた。
; The balloon floats over the window (object layer 3), the star behind the sprites (layer 1).
@OBJ_SET 0,obj_balloon,900,120,0
!S200 = 3
@OBJ_SET 1,obj_star,300,80,0
!S208 = 1
【$1】
[cv H003]「覚えてるか？　ここで[~ふうせん]風船を飛ばして、二人で泣いたの」
【$0】
[cv Y007]「泣いてたのは$1だけでしょ」
@OBJ_DEL 255
@OVR OFF,0
@LPSEFO 1500,0
@GO map
:station
@BG bg_station,22
@CHAR 10,haru_body,900,0
@TRANS_SPR 10,200
@SE CHIME
夜のホームに、最終の一本前の電車が入ってくる。
@SHAKE 0,12,240
【$1】
[cv H004]「……[W 600]やっぱり、少し怖いよ。知らない町に行くの」
@DEL_CHAR 255
@GO map
:map
@BGCV OFF
>
最後に、町を見ておきたいと$1は言った。どこに行こう？
@CLICKMAP TOWN
{
<駅
!V12 = 1
<公園
!V12 = 2
<学校
!V12 = 3
<お店
!V12 = 4
}
@JMP ch4
