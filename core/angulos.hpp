// Angle helpers in grads (400 to the circle).
#pragma once

// An angle difference brought into (-200, 200]; values already there are returned unchanged.
double reduce_diferencia_angular(double diferencia);

// An azimuth brought into [0, 400) by whole circles; values already there are returned unchanged.
double reduce_acimut(double acimut);

// Grads to radians, as (pi g) / 200.
double a_radianes(double grados);
