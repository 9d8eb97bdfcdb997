// Holds the precompiled header the unit-test programs share.
