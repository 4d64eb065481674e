# Actors: bodies, poses, actor definitions and instances, built with the
# example figure of lantern-actorgen.
lantern_add_test(actor_test ActorBody_test.cpp ActorPose_test.cpp ActorDef_test.cpp)
target_link_libraries(actor_test PRIVATE lantern_actorgen)
