# Entity sets of many entities, types, fields and named references.
lantern_add_test(entitiesscale_test EntitiesScale_test.cpp)
