namespace corvane::core {}  // filled by the database work
