// Shared utilities.
