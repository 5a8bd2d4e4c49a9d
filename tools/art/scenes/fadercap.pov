// Fader cap picture: a square black cap with a concave grip face and an orange index line
// across its middle, centred in a 200 x 200 picture.
#include "parts.inc"

#declare PicW = 200;
#declare PicH = 200;
TopCamera (PicW, PicH)

#declare Half = 58;
#declare CapBody = difference
{
    superellipsoid { <0.18, 0.3> scale <Half, 16, Half> translate y * 16 }
    // Concave grip face: a wide cylinder across the cap, axis along x.
    cylinder { <-80, 32 + 140 - 4, 0>, <80, 32 + 140 - 4, 0>, 140 }
    texture
    {
        pigment { rgb 0.02 }
        normal { granite 0.04 scale 2.5 }
        finish { ambient 0 diffuse 0.55 specular 0.4 roughness 0.018 reflection { 0.03, 0.25 falloff 3 } }
    }
}
#declare IndexLine = intersection
{
    cylinder { <-80, 32 + 140 - 4, 0>, <80, 32 + 140 - 4, 0>, 140.25 }
    box { <-Half + 6, 0, -2.6>, <Half - 6, 40, 2.6> }
    texture { pigment { rgb <0.85, 0.26, 0.015> } finish { ambient 0 diffuse 0.85 specular 0.3 roughness 0.02 } }
}
object { CapBody }
object { IndexLine }
