// Power knob picture: a round black knob with a knurled edge and a cream index, and a
// rectangular lamp below it (Declare=LampLit=0/1).
#include "parts.inc"

#ifndef (LampLit) #declare LampLit = 1; #end
#declare PicW = 147;
#declare PicH = 192;
TopCamera (PicW, PicH)

#declare R = 44;
#declare PowerKnob = union
{
    cone { <0, 0, 0>, R, <0, 20, 0>, R - 4 }
    #declare I = 0;
    #while (I < 36)
        cylinder { <0, 0.5, R - 0.6>, <0, 18.5, R - 4.4>, 2.3 rotate <0, I * 10, 0> }
        #declare I = I + 1;
    #end
    torus { R - 6.5, 3.5 translate y * 20 }
    cylinder { <0, 20, 0>, <0, 23.2, 0>, R - 6.5 }
    // Slightly dished face.
    difference
    {
        cylinder { <0, 23, 0>, <0, 23.6, 0>, R - 8 }
        sphere { <0, 23.6 + 300, 0>, 300.6 }
    }
    texture { BlackPlastic }
}
#declare Index = box { <-2.2, 23.0, 13>, <2.2, 23.75, R - 10> texture { WhitePaint } }

union { object { PowerKnob } object { Index } translate PicturePoint (PicW / 2, 90, PicW, PicH, 0) }
object
{
    RectLamp (46, 13, <1.0, 0.04, 0.02>, (LampLit ? <1.0, 0.05, 0.02> * 1.25 : <0, 0, 0>))
    translate PicturePoint (PicW / 2, 164, PicW, PicH, 0)
}
