// A header of the library's own folder, which no layer includes.
void DeleteTerrain(Terrain* t);
