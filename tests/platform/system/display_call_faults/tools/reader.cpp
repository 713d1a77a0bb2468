// The display-calls check's faults: each call below is one it must name, and
// the comments and look-alikes none. SDL_PumpEvents() in a comment is not a call.
void Faults() {
  SDL_Event e;
  while (SDL_PollEvent(&e)) {
  }
  SDL_WaitEvent(&e);
  SDL_WaitEventTimeout(&e, 10);
  SDL_PumpEvents();  // SDL_GL_CreateContext here is a comment
  void* context = SDL_GL_CreateContext(window);
  my_SDL_PumpEvents();
  SDL_PumpEventsLater();
  SDL_PeepEvents(&e, 1, SDL_GETEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT);
}
