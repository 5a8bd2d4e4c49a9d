// Panel screw: a dome-headed cross-recess screw, 40 x 40 pixels.
#include "parts.inc"
TopCamera (40, 40)
difference
{
    intersection
    {
        sphere { <0, -22, 0>, 28 }
        cylinder { <0, 0, 0>, <0, 10, 0>, 13 }
    }
    box { <-8, 2.5, -1.6>, <8, 12, 1.6> rotate <0, 20, 0> }
    box { <-1.6, 2.5, -8>, <1.6, 12, 8> rotate <0, 20, 0> }
    texture { BrushedSteel }
}
