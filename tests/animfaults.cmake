# Animation faults: events of every cue and every loop, and the text forms
# refusing what their readers cannot take back.
lantern_add_test(anim_faults_test AnimFaults_test.cpp)
