#pragma once
// The platform date-time: days since 1899-12-30 as a double, the fraction
// being the time of day, read from the local wall clock to the millisecond.

using TDateTime = double;

TDateTime Now();
