// Keeps the fakes library valid while it has no other source.
