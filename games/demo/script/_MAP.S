#RULE_MAP_OLD
; The town map: four landmarks in the order of the CLICKMAP items (station, park, school,
; shop); "*" areas fade their highlight out slowly.
:TOWN
TYPE:0
GRA:MAP_TOWN,MAP_TOWN_HOVER,1
*,100,470,430,670
*,100,60,430,320
0,850,60,1180,320
0,850,470,1150,670
