// Placeholder until the run pipeline lands.
int ejecucion_pendiente() { return 0; }
