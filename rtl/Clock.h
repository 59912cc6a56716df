#pragma once
// The platform date-time: days since 1899-12-30 as a double, the fraction
// being the time of day, read from the local wall clock to the millisecond.

using TDateTime = double;

TDateTime Now();

// The date-time of a calendar date and time of day (proleptic Gregorian).
TDateTime EncodeDateTime(int year, int month, int day, int hour, int minute, int second, int millisecond);
