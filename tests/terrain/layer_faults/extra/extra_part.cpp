// A folder that is in no layer.
int ExtraPart();
