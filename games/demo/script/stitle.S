; タイトル画面: the night sky, two twinkling stars behind a vignette, and the menu.
; TITLEMODE 1 puts the engine at the title (no saving; S24 tells whether any save exists).
@SAVECTRL 0
@TITLEMODE 1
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
@IF S24 = 0 @GO menu_continue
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
; With a save: "つづきから" opens the load screen (right click comes back to this menu).
:menu_continue
@SELECT
{
<はじめから
@OBJ_DEL 255
@OVR OFF,0
@JMP ch1
<つづきから
@LOAD 0
<おわる
@EXITGAME
}
@GO menu
