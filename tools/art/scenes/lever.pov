// Lever switch picture: toggle at the upper middle and a jewel lamp near the bottom. The printing
// around them is added in 2D so it matches the panel's printing exactly.
// Declare: PicW (120 or 115), LeverUp (0/1), LampHue (0 amber, 1 red, 2 green), LampLit (0/1).
#include "parts.inc"

#ifndef (PicW) #declare PicW = 120; #end
#declare PicH = 235;
#ifndef (LeverUp) #declare LeverUp = 1; #end
#ifndef (LampHue) #declare LampHue = 0; #end
#ifndef (LampLit) #declare LampLit = 1; #end

TopCamera (PicW, PicH)

#declare LampColours = array[3] { <1.0, 0.42, 0.02>, <1.0, 0.05, 0.02>, <0.10, 0.95, 0.12> };
#declare LampColour = LampColours[LampHue];

object { ToggleLever (LeverUp) scale 1.45 translate PicturePoint (PicW / 2, 92, PicW, PicH, 0) }
object
{
    JewelLamp (LampColour, (LampLit ? LampColour * 1.1 : <0, 0, 0>), 10.5)
    translate PicturePoint (PicW / 2, 213, PicW, PicH, 0)
}
