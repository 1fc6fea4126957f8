#RULE_ETC2
; The demo's panel texts.
CONFIRM_EXIT,デモを終了しますか？
CONFIRM_TITLE,タイトルへ戻りますか？
CONFIRM_CHANGE_NAME,あなたの名前を入力してください
