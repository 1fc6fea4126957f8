#RULE_ETC
KEY:1,2
;c
	TAB//x
