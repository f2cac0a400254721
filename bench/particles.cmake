# Particle2D::AdvanceTime of full emitters against a minimal structure-of-arrays loop doing the same work.
resident_bench(bench_particles SOURCES ${CMAKE_CURRENT_LIST_DIR}/ParticleBench.cpp LIBS resident)
