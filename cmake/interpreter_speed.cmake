# Memory in use stays near the live size while short-lived data churns
# (heavy: every allocation collects under the stress build).
zun_python_test(memory_churn tests/memory_churn.py LABELS heavy)
# Random programs run as they are and under a tracer (which turns the fast
# ways off) must print the same; too slow for the sanitizer and stress build.
zun_python_test(eval_differential tests/eval_differential.py LABELS heavy ARGS 150 1)
# Collections while a pure call runs, in the release build (the stress
# build collects at every allocation, where a tree this size takes too long).
set_tests_properties(zun.pure_calls_collected PROPERTIES LABELS "script;heavy")
# Blocks, words, operators, fields and path targets changed while programs
# run: the same values and errors as under a tracer and without pure calls.
zun_python_test(eval_invalidation tests/eval_invalidation.py)
# Its objects-made-in-calls case with a collection at every allocation, where
# a method made while the ones made before it are held by the new object
# alone is found freed if anything under the stack's top is left unwritten.
if(NOT ZUN_GC_STRESS STREQUAL "0")
  zun_python_test(eval_invalidation_collected tests/eval_invalidation.py
                  ARGS "methods called on objects a call's locals get as it runs")
  set_tests_properties(zun.eval_invalidation_collected PROPERTIES ENVIRONMENT "ZUN_GC_STRESS_INTERVAL=1")
endif()
# Sorts with comparators (their prepared calls against the general way and a
# tracer) and sorts of strings of every width against python's sorted().
zun_python_test(sort_comparators tests/sort_comparators.py)
# Recursions of many shapes to the depth where the stacks run out: the same
# deepest depth, values and overflow errors with pure calls and without.
zun_python_test(deep_recursion tests/deep_recursion.py)
# parse's to and thru with a text stop where python's str.find says.
zun_python_test(parse_to_text tests/parse_to_text.py)
# Texts built by appends in loops, split and counted in a map keyed by the
# words, against python's split and a dict.
zun_python_test(text_counting_oracle tests/text_counting_oracle.py)
