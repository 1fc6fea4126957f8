; スタッフロール: the demo's credits rise over three pictures of its story, with the title theme
; played once (the roll sets S17). ROLLMODE 1,640,808: the lines are centred on x 640; 808 asks
; for a line every 49 steps (10 x 808 / 166) and, in its low byte (808 AND 255 = 40), makes line
; pictures 40 pixels high. Each text line is one line of the roll, an empty line an empty one;
; BG cross-fades the roll's background.
@ROLLMODE 1,640,808
@MUSIC 1
@BG bg_room
夕凪のホーム

― スタッフ ―

シナリオ・演出
VELA デモ制作班
@BG bg_street

絵・音楽・声
VELA デモ制作班

エンジン
VELA
@BG bg_park







ご覧いただき、ありがとうございました






; SLEEP freezes the lines: the last one stays in the middle of the screen for two seconds.
@SLEEP 2000
; ROLLMODE 0: the roll fades out with the music over 256 frames, then the script goes on.
@ROLLMODE 0
; The game has been finished once (E999): the next staff roll can be sped up with a click.
@GAMECLR
@JMP stitle
