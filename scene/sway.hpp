// The sideways move of a flake: the cosine of its phase and the new x, both computed the same
// way on every build, in whole numbers and plain IEEE double arithmetic.
#pragma once

namespace velmora::scene {

// cos(phase) rounded once, to the nearest double. Correctly rounded for every float of
// magnitude below 60, which holds every phase a flake can have (its limit is at most 53, and
// no phase lies more than 17 below a limit of at least 5); beyond that the platform's cosine.
double Cosine(float phase);

// x + k * cosine taken exactly and rounded once to float; k is a whole number below 1024.
float SwayedX(float x, float k, double cosine);

namespace detail {

// How Cosine reached its answer, for the tests that check every float of the phase range.
enum class CosinePath { One, Fast, Slow, Undecided, Outside };
double Cosine(float phase, CosinePath& path);

// SwayedX without its short path: the sum in whole numbers.
float SwayedXExact(float x, float k, double cosine);

}  // namespace detail
}  // namespace velmora::scene
