// This folder's own header.
int QueryPart();
