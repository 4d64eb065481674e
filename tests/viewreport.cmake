# lantern-view's lines about the error log and the player's position.
lantern_add_test(view_report_test ViewReport_test.cpp)
target_link_libraries(view_report_test PRIVATE lantern_view lantern_level)
