; 夕凪のホーム ― 第二幕: 夕暮れの街
@BG bg_street,11
!S18 = 0
; The street: music 3 (an introduction, then its loop), passers-by talking behind the
; scene (a background voice), and Haru's footsteps.
@MUSIC 3
@BGCV CROWD
@OVR ovl_vignette,0
駅前の通りは、帰り道を急ぐ人たちでにぎわっていた。
@SPR #HAAN0,19
@SE STEPS
【$1】
[cv H001]「よう、$0。こんなところで何してんだ？」
@SPR #YUAO0,#HAAS0,1
【$0】
[cv Y005]「$1こそ。[P]……明日の準備、もう終わったの？」
@FACE #HARU_FACE,1
【$1】
[cv H002]「まあな。荷物なんて、かばん[F 2]ひとつ[F 0]だよ」
@FACE ,1
@SPR #YUANB,#HAAS0,0
【$0】
[cv Y006]「ねえ、最後にどこか寄っていかない？」
@SELECT
{
<公園に行く
!V10 = 1
@JMP ch3
<駅に行く
!V10 = 2
@JMP ch3
}
