#RULE_ETC
; The demo's system definition: the extra character ★ (drawn from its own picture), quick
; buttons that mark the hovered one with a ring, and the backlog's look.
GAIJI,★
QB_TYPE,1
QB_OM_OFS,-4,-4
BLOG_DARK,16,20,40,224
BLOG_EXIT,1176,656,1256,700
