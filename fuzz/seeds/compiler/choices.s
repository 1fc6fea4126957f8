t
@SELECT V2
{
<(V1=1)yes
<()no
<CANCEL
}
@LOOP
{
@BREAK
}
@CJMP
{
<a
}
@CLICKMAP M
{
}
