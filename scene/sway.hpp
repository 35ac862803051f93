// The sideways move of a flake: x + k cos(phase), with the cosine correctly rounded to double
// and the product and the sum exact, rounded once into x. The same on every build: whole
// numbers and plain IEEE double arithmetic.
#pragma once

namespace velmora::scene {

// cos(phase) rounded once, to the nearest double. Correctly rounded for every float of
// magnitude below 60, which holds every phase a flake can have (its limit is at most 53, and
// no phase lies more than 17 below a limit of at least 5); beyond that the platform's cosine.
double Cosine(float phase);

// x + k Cosine(phase) taken exactly and rounded once to float; k is a whole number below 1024
// and |phase| below 60.
float SwayedX(float x, float k, float phase);

namespace detail {

// How Cosine reached its answer, for the tests that check every float of the phase range.
enum class CosinePath { One, Fast, Slow, Undecided, Outside };
double Cosine(float phase, CosinePath& path);

// Within 2^-43 of cos(phase) for |phase| below 60; SwayedX's short path.
double ApproximateCosine(float phase);

// SwayedX, and whether it could stay on the short path.
float SwayedX(float x, float k, float phase, bool& shortPath);

// x + k cosine in whole numbers, rounded once to float: SwayedX's long path.
float SwayedXExact(float x, float k, double cosine);

}  // namespace detail
}  // namespace velmora::scene
