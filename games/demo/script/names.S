; 名前入力: at the start of a game the player names the two of them. The name-entry panel offers
; the current names (the default ones, ユキ and ハル, the first time); Enter keeps them, Esc goes
; back to the default. The story calls them $0 and $1, in its text and in its speaker lines.
@SETNAME わたしの名前を入力してください,0
@SETNAME 幼なじみの名前を入力してください,1
@RETURN
