#M x y
#M
yƒ†ƒLz‚ 

//c
ab;;c
œA
{
{
}
}
}
{
