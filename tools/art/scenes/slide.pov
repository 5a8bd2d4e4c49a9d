// Slide switch picture: a recessed slot in a black bezel with a ribbed actuator at the left
// (Declare=SlideOn=0) or right (SlideOn=1) end of its travel.
#include "parts.inc"

#ifndef (SlideOn) #declare SlideOn = 0; #end
#declare PicW = 155;
#declare PicH = 46;
TopCamera (PicW, PicH)

#declare Bezel = difference
{
    superellipsoid { <0.12, 0.5> scale <71, 4, 17> }
    box { <-59, -1, -10.5>, <59, 10, 10.5> }
    texture { SatinBlackPlastic }
}
#declare SlotFloor = box { <-61, -3, -12>, <61, -2, 12> texture { pigment { rgb 0.006 } finish { ambient 0 diffuse 0.3 } } }

#declare Actuator = union
{
    // Body riding in the slot.
    superellipsoid { <0.25, 0.35> scale <25, 6, 10> translate y * 4 }
    // Grip ribs across the top.
    #declare I = -4;
    #while (I <= 4)
        cylinder { <I * 4.6, 10.2, -8.5>, <I * 4.6, 10.2, 8.5>, 1.35 }
        #declare I = I + 1;
    #end
    texture
    {
        pigment { rgb 0.035 }
        normal { granite 0.05 scale 2 }
        finish { ambient 0 diffuse 0.6 specular 0.45 roughness 0.015 reflection { 0.02, 0.2 falloff 3 } }
    }
}

object { Bezel }
object { SlotFloor }
object { Actuator translate x * (SlideOn ? 33 : -33) }
