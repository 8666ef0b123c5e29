// Keeps the logic library non-empty while a build holds no pure module yet.
