// Film-strip knob: a black knurled skirt under a coloured cap with a cream pointer line.
// Declare=Hue=0 gives the red knob, Hue=1 the orange one; Declare=Position=0..1 is the travel.
#include "common.inc"

#ifndef (Hue) #declare Hue = 0; #end
#ifndef (Position) #declare Position = 0.5; #end
#ifndef (Marker) #declare Marker = 0; #end

// The frame is 252 pixels wide; one scene unit is one pixel of the finished frame.
TopCamera (252, 252)

#declare CapColour = (Hue = 0 ? <0.50, 0.018, 0.012> : <0.78, 0.23, 0.012>);
#declare CapPlastic = texture
{
    pigment { rgb CapColour }
    normal { bumps 0.003 scale 0.8 }
    finish { ambient 0 diffuse 0.65 specular 0.6 roughness 0.02 reflection { 0.07, 0.5 falloff 3 } conserve_energy }
}

#declare SkirtBase = 88;
#declare SkirtTop = 77;
#declare SkirtHeight = 30;
#declare Ribs = 44;

#declare Skirt = union
{
    // Core cone with a rounded top edge.
    cone { <0, 0, 0>, SkirtBase - 3, <0, SkirtHeight, 0>, SkirtTop - 3 }
    // Ribs along the slant of the skirt.
    #declare I = 0;
    #while (I < Ribs)
        cylinder
        {
            <0, 0.5, SkirtBase - 3.2>, <0, SkirtHeight - 1.5, SkirtTop - 3.2>, 3.1
            rotate <0, I * 360 / Ribs, 0>
        }
        #declare I = I + 1;
    #end
    // Flat shoulder ring on top of the skirt.
    difference
    {
        cylinder { <0, SkirtHeight - 2, 0>, <0, SkirtHeight + 2, 0>, SkirtTop - 1 }
        cylinder { <0, SkirtHeight - 3, 0>, <0, SkirtHeight + 3, 0>, 64 }
    }
    torus { SkirtTop - 3, 3 translate y * SkirtHeight }
    texture { BlackPlastic }
}

// Skirt pointer: a cream line on the shoulder ring, in line with the cap's pointer.
#declare SkirtPointer = box
{
    <-2.4, SkirtHeight + 1.6, 64>, <2.4, SkirtHeight + 2.15, SkirtTop - 1.5>
    texture { WhitePaint }
}

#declare CapRadius = 63;
#declare CapHeight = 22;
#declare CapTop = SkirtHeight + CapHeight;
#declare DomeRise = 4;
#declare DomeRadius = ((CapRadius - 5) * (CapRadius - 5) + DomeRise * DomeRise) / (2 * DomeRise);
#declare Cap = union
{
    // Body of the cap: a cylinder with a rounded rim and a shallow dome on top.
    cylinder { <0, SkirtHeight, 0>, <0, CapTop - 5, 0>, CapRadius }
    torus { CapRadius - 5, 5 translate y * (CapTop - 5) }
    intersection
    {
        sphere { <0, CapTop - 5 + DomeRise - DomeRadius, 0>, DomeRadius }
        cylinder { <0, CapTop - 6, 0>, <0, CapTop + DomeRise, 0>, CapRadius - 5 }
    }
    texture { CapPlastic }
}

// Pointer line: cream paint following the dome from near the centre to the rim.
#declare CapPointer = intersection
{
    sphere { <0, CapTop - 5 + DomeRise - DomeRadius, 0>, DomeRadius + 0.25 }
    box { <-3.0, CapTop - 8, 16>, <3.0, CapTop + DomeRise + 1, CapRadius - 4> }
    texture { WhitePaint }
}

#declare Knob = union
{
    object { Skirt }
    object { SkirtPointer }
    object { Cap }
    object { CapPointer }
}

// Travel: 300 degrees clockwise as seen in the picture, from 7 o'clock to 5 o'clock.
#declare Angle = -150 + 300 * Position;
object { Knob rotate <0, Angle, 0> }

#if (Marker)
    // Orientation check: a bright sphere at picture right and a smaller one at picture top.
    sphere { <110, 0, 0>, 6 pigment { rgb <0, 1, 0> } finish { emission 1 } }
    sphere { <0, 0, 110>, 4 pigment { rgb <0, 0, 1> } finish { emission 1 } }
#end
