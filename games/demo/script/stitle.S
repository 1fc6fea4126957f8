; タイトル画面: the night sky, two twinkling stars behind a vignette, and the menu.
@SAVECTRL 0
!S1 = 0
@WIN_CLOSE 0
@CLRS 0
@BG bg_title,2
; The title theme, streamed music number 1.
@MUSIC 1
@OBJ_SET 0,obj_star,180,120,0
@OBJ_SET 1,obj_star,1040,90,0
!S18 = 2
@OVR ovl_vignette,0
:menu
@SELECT
{
<はじめから
@OBJ_DEL 255
@OVR OFF,0
@JMP ch1
<おわる
@EXITGAME
}
@GO menu
