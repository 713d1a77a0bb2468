// The terrain objects' file form: the Write and Read of each record (an
// instance, a cell's instance list, the base object's instances, and each
// kind's block with its instances' own data), in the terrain data's layout.
#include <initializer_list>

#include "file/file_internal.h"
#include "qor/model/model.h"
#include "records/records_internal.h"
#include "terrain_object_draw.h"

namespace qorterrain {

namespace {

// Vec3 is written as three 4-byte words straight from memory, so it must stay three adjacent
// floats.
HRESULT WriteVec(HANDLE file, const Vec3& v) { return WriteWords(file, &v, 3); }
HRESULT ReadVec(HANDLE file, Vec3* v) { return ReadWords(file, v, 3); }

}  // namespace

// ---- instances ------------------------------------------------------------------------

HRESULT ObjectInstance::Write(HANDLE file) {
  uint8_t b[kInstanceRecordSize];
  Encode io{b};
  // The matrix elements lie one after another from _11 in row order, so they can be walked as 16
  // floats.
  const float* m = &placement._11;
  for (int i = 0; i < 16; ++i) io.f32(m[i]);
  io.f32(position.x), io.f32(position.y), io.f32(position.z), io.f32(radius);
  // Without data the length is written as 0 whatever dataLength holds, so that Read does not look
  // for text that was never stored.
  uint32_t length = data ? dataLength : 0;
  io.u32(length), io.f32(phase), io.f32(speed);
  if (FAILED(WriteBytes(file, b, sizeof(b)))) return E_FAIL;
  return length ? WriteBytes(file, data, length) : S_OK;
}

HRESULT ObjectInstance::Read(HANDLE file) {
  uint8_t b[kInstanceRecordSize];
  if (FAILED(ReadBytes(file, b, sizeof(b)))) return E_FAIL;
  Decode io{b};
  float* m = &placement._11;
  for (int i = 0; i < 16; ++i) io.f32(m[i]);
  io.f32(position.x), io.f32(position.y), io.f32(position.z), io.f32(radius);
  uint32_t length = 0;
  io.u32(length), io.f32(phase), io.f32(speed);
  if (length) {
    // The length comes from the file, so it is checked against the file before memory is taken for
    // it.
    if (!FitsInFile(file, length, 1, "instance text")) return E_FAIL;
    data = NewArray<char>(length);
    if (!data) return ReadError("instance text: out of memory");
    dataLength = length;
    if (FAILED(ReadBytes(file, data, length))) return E_FAIL;
    // The stored length counts the closing zero. Setting it here ends the text even if the file's
    // last byte is something else.
    data[length - 1] = 0;
  }
  return S_OK;
}

// ---- per-cell instance lists --------------------------------------------------------------

HRESULT CellInstanceList::Write(HANDLE file) {
  if (FAILED(WriteI32(file, Count()))) return E_FAIL;
  for (ListNode* n = instances; n; n = n->next)
    if (FAILED(WriteI32(file, Owner()->IndexOfInstance(static_cast<ObjectInstance*>(n->value))))) return E_FAIL;
  return S_OK;
}

// The owner's instances must already have been read, because the indices are resolved against
// them.
HRESULT CellInstanceList::Read(HANDLE file) {
  int32_t count = 0;
  if (FAILED(ReadI32(file, &count))) return E_FAIL;
  if (!FitsInFile(file, count, 4, "instance list")) return E_FAIL;
  const int held = Owner()->InstanceCount();
  for (int32_t i = 0; i < count; ++i) {
    int32_t index = 0;
    if (FAILED(ReadI32(file, &index))) return E_FAIL;
    // With 5 instances held, indices 0 to 4 are accepted and 5 is an error.
    if (index < 0 || index >= held)
      return ReadError("instance list of \"%s\" names instance %d of %d", Owner()->name, index, held);
    // Going through Add also restores the back link from the instance to this list.
    Add(Owner()->InstanceAt(index));
  }
  return S_OK;
}

// ---- the base object ------------------------------------------------------------------------

HRESULT TerrainObject::Write(HANDLE file) { return WriteInstances(file); }
HRESULT TerrainObject::Read(HANDLE file) { return ReadInstances(file); }

HRESULT TerrainObject::WriteInstances(HANDLE file) {
  if (FAILED(WriteI32(file, InstanceCount()))) return E_FAIL;
  for (ObjectInstance* i = instances; i; i = i->Next())
    if (FAILED(i->Write(file))) return E_FAIL;
  return S_OK;
}

// Fills an object that has no instances yet, since the first one read replaces the head of the
// chain. File order is kept, so the indices in the cell lists still match.
HRESULT TerrainObject::ReadInstances(HANDLE file) {
  int32_t count = 0;
  if (FAILED(ReadI32(file, &count))) return E_FAIL;
  // The base record is the least an instance takes, as kinds and texts only add to it, so this is
  // a lower bound on the bytes needed.
  if (!FitsInFile(file, count, kInstanceRecordSize, "instances")) return E_FAIL;
  ObjectInstance* last = nullptr;
  for (int32_t k = 0; k < count; ++k) {
    // CreateInstance gives the object's own kind of instance, so the Read below also takes that
    // kind's extra data.
    ObjectInstance* i = CreateInstance();
    // Linked before it is read, so that after a failure the instance still belongs to the object
    // and is not lost.
    if (last) last->next = i; else instances = i;
    last = i;
    if (FAILED(i->Read(file))) return E_FAIL;
  }
  return S_OK;
}

// ---- specials --------------------------------------------------------------------------------

HRESULT Specials::Write(HANDLE file) {
  uint8_t b[kSpecialsBlockSize];
  Encode io{b};
  for (float f : uv) io.f32(f);
  io.f32(uvCentre[0]), io.f32(uvCentre[1]), io.f32(halfWidth), io.f32(height), io.u32(colour);
  io.f32(fadeDistance), io.f32(fadeWidth), io.f32(fadeStart), io.f32(fadeEnd), io.f32(fadeFactor), io.i32(fadeOn);
  io.bytes(reserved, sizeof(reserved));
  if (FAILED(WriteBytes(file, b, sizeof(b)))) return E_FAIL;
  return WriteInstances(file);
}

HRESULT Specials::Read(HANDLE file) {
  uint8_t b[kSpecialsBlockSize];
  if (FAILED(ReadBytes(file, b, sizeof(b)))) return E_FAIL;
  Decode io{b};
  for (float& f : uv) io.f32(f);
  io.f32(uvCentre[0]), io.f32(uvCentre[1]), io.f32(halfWidth), io.f32(height), io.u32(colour);
  io.f32(fadeDistance), io.f32(fadeWidth), io.f32(fadeStart), io.f32(fadeEnd), io.f32(fadeFactor), io.i32(fadeOn);
  io.bytes(reserved, sizeof(reserved));
  return ReadInstances(file);
}

// The corner points are stored as placed, so loading does not repeat SetupInstance. Each ring is 5
// points of 3 floats, hence 15 words. The base record comes last.
HRESULT SpecialsInstance::Write(HANDLE file) {
  for (const Vec3* ring : {top, bottom, middle})
    if (FAILED(WriteWords(file, ring, 15))) return E_FAIL;
  if (FAILED(WriteVec(file, up))) return E_FAIL;
  return ObjectInstance::Write(file);
}

HRESULT SpecialsInstance::Read(HANDLE file) {
  for (Vec3* ring : {top, bottom, middle})
    if (FAILED(ReadWords(file, ring, 15))) return E_FAIL;
  if (FAILED(ReadVec(file, &up))) return E_FAIL;
  return ObjectInstance::Read(file);
}

// ---- lights ------------------------------------------------------------------------------------

HRESULT Light::Write(HANDLE file) {
  uint8_t b[kLightRecordSize + 4];
  Encode io{b};
  io.i32(lightType);
  for (const float* c : {diffuse, specular, ambient})
    for (int i = 0; i < 4; ++i) io.f32(c[i]);
  io.f32(position.x), io.f32(position.y), io.f32(position.z);
  io.f32(direction.x), io.f32(direction.y), io.f32(direction.z);
  io.f32(range), io.f32(falloff), io.f32(attenuation[0]), io.f32(attenuation[1]), io.f32(attenuation[2]);
  io.f32(theta), io.f32(phi), io.u32(colour);
  if (FAILED(WriteBytes(file, b, sizeof(b)))) return E_FAIL;
  return WriteInstances(file);
}

HRESULT Light::Read(HANDLE file) {
  uint8_t b[kLightRecordSize + 4];
  if (FAILED(ReadBytes(file, b, sizeof(b)))) return E_FAIL;
  Decode io{b};
  io.i32(lightType);
  for (float* c : {diffuse, specular, ambient})
    for (int i = 0; i < 4; ++i) io.f32(c[i]);
  io.f32(position.x), io.f32(position.y), io.f32(position.z);
  io.f32(direction.x), io.f32(direction.y), io.f32(direction.z);
  io.f32(range), io.f32(falloff), io.f32(attenuation[0]), io.f32(attenuation[1]), io.f32(attenuation[2]);
  io.f32(theta), io.f32(phi), io.u32(colour);
  return ReadInstances(file);
}

// The omni light's own block stands before the common light block, whose Write also adds the
// instances. Read follows the same order.
HRESULT OmniLight::Write(HANDLE file) {
  uint8_t b[kOmniBodySize];
  Encode io{b};
  io.i32(flareSetting), io.f32(flareSize);
  for (float f : flareUv) io.f32(f);
  if (FAILED(WriteBytes(file, b, sizeof(b)))) return E_FAIL;
  return Light::Write(file);
}

HRESULT OmniLight::Read(HANDLE file) {
  uint8_t b[kOmniBodySize];
  if (FAILED(ReadBytes(file, b, sizeof(b)))) return E_FAIL;
  Decode io{b};
  io.i32(flareSetting), io.f32(flareSize);
  for (float& f : flareUv) io.f32(f);
  return Light::Read(file);
}

// The order is the fixed block, vertices, indices, then the light block with the instances. The
// beam has to come before the instances, because each instance reads as many vertices as its owner
// holds.
HRESULT SpotLight::Write(HANDLE file) {
  // Counts are written for the arrays that exist: a beam that was never built stores none.
  int32_t v = HeldVertices(), ix = beamIndices ? indexCount : 0;
  uint8_t b[kSpotBodySize];
  Encode io{b};
  io.i32(beamOn), io.f32(nearRadius), io.f32(farRadius), io.f32(length), io.i32(segments), io.i32(textureWraps);
  io.u8(nearAlpha), io.u8(farAlpha), io.i32(v), io.i32(ix);
  io.bytes(textureName, sizeof(textureName));
  if (FAILED(WriteBytes(file, b, sizeof(b)))) return E_FAIL;
  // A beam vertex is six 4-byte words: x, y, z, colour, u and v. Ten vertices therefore make 60
  // words.
  if (v && FAILED(WriteWords(file, beamVertices, uint64_t(v) * 6))) return E_FAIL;
  if (ix && FAILED(WriteHalfWords(file, beamIndices, uint64_t(ix)))) return E_FAIL;
  return Light::Write(file);
}

// Expects a light without a beam, since the arrays are allocated without freeing earlier ones.
HRESULT SpotLight::Read(HANDLE file) {
  uint8_t b[kSpotBodySize];
  if (FAILED(ReadBytes(file, b, sizeof(b)))) return E_FAIL;
  Decode io{b};
  io.i32(beamOn), io.f32(nearRadius), io.f32(farRadius), io.f32(length), io.i32(segments), io.i32(textureWraps);
  io.u8(nearAlpha), io.u8(farAlpha), io.i32(vertexCount), io.i32(indexCount);
  io.bytes(textureName, sizeof(textureName));
  // The name is a fixed-size field, so its last byte is forced to zero to end it even when the
  // file fills the field.
  textureName[sizeof(textureName) - 1] = 0;
  // Indices are 16 bits wide and can name vertices 0 to 65535, so a larger beam could not be
  // addressed.
  if (vertexCount > 65536) return ReadError("spot light beam of %d vertices", vertexCount);
  if (!FitsInFile(file, vertexCount, kBeamVertexSize, "beam vertices") ||
      !FitsInFile(file, indexCount, 2, "beam indices"))
    return E_FAIL;
  if (vertexCount) {
    beamVertices = NewArray<BeamVertex>(uint64_t(vertexCount));
    if (!beamVertices || FAILED(ReadWords(file, beamVertices, uint64_t(vertexCount) * 6))) return E_FAIL;
  }
  if (indexCount) {
    beamIndices = NewArray<uint16_t>(uint64_t(indexCount));
    if (!beamIndices || FAILED(ReadHalfWords(file, beamIndices, uint64_t(indexCount)))) return E_FAIL;
    // Checked once here so that drawing cannot reach past the vertex array. If there are indices
    // but no vertices, the first index already fails.
    for (int32_t i = 0; i < indexCount; ++i)
      if (beamIndices[i] >= vertexCount) return ReadError("spot light beam names a missing vertex");
  }
  return Light::Read(file);
}

// The vertex count is not stored with the instance: reader and writer both take it from the owning
// light. An instance without its vertices therefore fails the write, as skipping them would shift
// everything after it.
HRESULT SpotLightInstance::Write(HANDLE file) {
  int32_t n = static_cast<SpotLight*>(owner)->HeldVertices();
  if (n) {
    if (!vertices) return E_FAIL;
    if (FAILED(WriteWords(file, vertices, uint64_t(n) * 6))) return E_FAIL;
  }
  return ObjectInstance::Write(file);
}

// The owner's beam must be in place before this runs, and SpotLight::Read sees to that by reading
// it first. The vertices are already transformed, so they are used as stored.
HRESULT SpotLightInstance::Read(HANDLE file) {
  int32_t n = static_cast<SpotLight*>(owner)->HeldVertices();
  if (n) {
    if (!FitsInFile(file, n, kBeamVertexSize, "spot instance vertices")) return E_FAIL;
    vertices = NewArray<BeamVertex>(uint64_t(n));
    if (!vertices || FAILED(ReadWords(file, vertices, uint64_t(n) * 6))) return E_FAIL;
  }
  return ObjectInstance::Read(file);
}

// ---- user objects --------------------------------------------------------------------------

HRESULT UserObject::Write(HANDLE file) {
  uint32_t length = data ? dataLength : 0;
  if (FAILED(WriteName(file, className, kUserClassSize)) || FAILED(WriteU32(file, length))) return E_FAIL;
  if (length && FAILED(WriteBytes(file, data, length))) return E_FAIL;
  return WriteInstances(file);
}

HRESULT UserObject::Read(HANDLE file) {
  uint32_t length = 0;
  if (FAILED(ReadName(file, className, kUserClassSize)) || FAILED(ReadU32(file, &length))) return E_FAIL;
  if (length) {
    if (!FitsInFile(file, length, 1, "user object data")) return E_FAIL;
    data = NewArray<char>(length);
    if (!data) return ReadError("user object data: out of memory");
    dataLength = length;
    if (FAILED(ReadBytes(file, data, length))) return E_FAIL;
    // The length includes the closing zero, as SetData counts it, so the last byte is set to zero
    // whatever the file held.
    data[length - 1] = 0;
  }
  enabled = 0;  // callbacks are not stored: disabled until a renderer is set up again
  return ReadInstances(file);
}

// ---- model objects -------------------------------------------------------------------------

HRESULT TerrainModelObject::Write(HANDLE file) {
  int32_t count = lods ? int32_t(lods->Count()) : 0;
  if (FAILED(WriteI32(file, count))) return E_FAIL;
  for (TerrainModelLOD* l = lods; l; l = l->Next()) {
    if (FAILED(WriteF32(file, l->distance)) || FAILED(WriteI32(file, l->reserved)) ||
        FAILED(WriteName(file, l->fileName)) || FAILED(WriteI32(file, l->loaded)))
      return E_FAIL;
    if (l->loaded) {
      if (!ModelObjectWritable(this)) return E_FAIL;  // never hand a missing copy to the model writer
      // The model writer works on the file handle itself, so what has been gathered is sent first
      // to keep the bytes in order. Nothing of ours is written between the two models, so one call
      // covers both.
      if (FAILED(SendGathered(file)) || FAILED(qorModel_WriteModel(file, l->model)) ||
          FAILED(qorModel_WriteModel(file, l->flat)))
        return E_FAIL;
    }
  }
  // The sprite width and height factors are not part of this block. What they yield is stored with
  // each instance.
  uint8_t b[kModelBodySize];
  Encode io{b};
  io.i32(spriteDegrade), io.f32(spriteStart), io.f32(spriteFade), io.i32(spriteColumn), io.i32(spriteRow);
  for (const Vec3* v : {&boxMin, &boxMax, &centre}) io.f32(v->x), io.f32(v->y), io.f32(v->z);
  io.f32(radius), io.i32(shadingMode), io.i32(shadedLodLimit), io.u32(shadingColour);
  for (float f : spriteUv) io.f32(f);
  io.i32(animationOn);
  if (FAILED(WriteBytes(file, b, sizeof(b)))) return E_FAIL;
  return WriteInstances(file);
}

HRESULT TerrainModelObject::Read(HANDLE file) {
  int32_t count = 0;
  if (FAILED(ReadI32(file, &count))) return E_FAIL;
  if (!FitsInFile(file, count, kLodRecordSize, "model LODs")) return E_FAIL;
  TerrainModelLOD* last = nullptr;
  for (int32_t k = 0; k < count; ++k) {
    TerrainModelLOD* l = new TerrainModelLOD;
    // Joined to the object before its fields are read, so a failure part way leaves the LOD, and a
    // model already opened, to the object's destructor.
    if (last) last->next = l; else lods = l;
    last = l;
    if (FAILED(ReadF32(file, &l->distance)) || FAILED(ReadI32(file, &l->reserved)) ||
        FAILED(ReadName(file, l->fileName)) || FAILED(ReadI32(file, &l->loaded)))
      return E_FAIL;
    if (l->loaded) {
      HRESULT hr = qorModel_ReadModel(file, &l->model);
      // The second model follows the first directly, so it is read only if the first succeeded.
      if (SUCCEEDED(hr)) hr = qorModel_ReadModel(file, &l->flat);
      // The model reader moves the file position itself, so our reader has to catch up before it
      // reads on.
      SyncReadPosition(file);
      if (FAILED(hr)) return ReadError("a model of LOD %d could not be read: %s", k, qorModel_LastReadError());
    }
  }
  // The animation range comes from the first LOD's model; without one there is none.
  animStart = animEnd = animLength = 0;
  if (lods && lods->model) {
    qorModel_GetCurrentAnimStart(lods->model, animStart);
    qorModel_GetCurrentAnimEnd(lods->model, animEnd);
    // The range is derived on each load and not stored: a start of 10 and an end of 50 give a
    // length of 40.
    animLength = animEnd - animStart;
  }
  uint8_t b[kModelBodySize];
  if (FAILED(ReadBytes(file, b, sizeof(b)))) return E_FAIL;
  Decode io{b};
  io.i32(spriteDegrade), io.f32(spriteStart), io.f32(spriteFade), io.i32(spriteColumn), io.i32(spriteRow);
  for (Vec3* v : {&boxMin, &boxMax, &centre}) io.f32(v->x), io.f32(v->y), io.f32(v->z);
  io.f32(radius), io.i32(shadingMode), io.i32(shadedLodLimit), io.u32(shadingColour);
  for (float& f : spriteUv) io.f32(f);
  io.i32(animationOn);
  return ReadInstances(file);
}

// A table with one 8-byte entry per copy comes before the models, so Read knows which copies to
// expect. Three copies with the middle one absent give 24 bytes of table and then two models.
HRESULT ModelObjectInstance::Write(HANDLE file) {
  uint8_t b[kModelInstanceSize];
  Encode io{b};
  io.i32(copyCount), io.f32(spriteHalfWidth), io.f32(spriteHeight);
  for (const Vec3* v : {&spriteBottom, &spriteTop}) io.f32(v->x), io.f32(v->y), io.f32(v->z);
  if (FAILED(WriteBytes(file, b, sizeof(b)))) return E_FAIL;
  for (int32_t i = 0; i < copyCount; ++i)  // the handle slot holds no meaning on disk
    if (FAILED(WriteU32(file, 0)) || FAILED(WriteI32(file, copies[i].present))) return E_FAIL;
  for (int32_t i = 0; i < copyCount; ++i)
    if (copies[i].present &&
        (!copies[i].model || FAILED(SendGathered(file)) || FAILED(qorModel_WriteModel(file, copies[i].model))))
      return E_FAIL;
  return ObjectInstance::Write(file);
}

HRESULT ModelObjectInstance::Read(HANDLE file) {
  uint8_t b[kModelInstanceSize];
  if (FAILED(ReadBytes(file, b, sizeof(b)))) return E_FAIL;
  Decode io{b};
  int32_t count = 0;
  io.i32(count), io.f32(spriteHalfWidth), io.f32(spriteHeight);
  for (Vec3* v : {&spriteBottom, &spriteTop}) io.f32(v->x), io.f32(v->y), io.f32(v->z);
  // Each copy has a table entry of 8 bytes, so the count is checked against that before the array
  // is allocated.
  if (!FitsInFile(file, count, 8, "model instance copies")) return E_FAIL;
  if (count) {
    copies = NewArray<ModelCopy>(uint64_t(count));
    if (!copies) return ReadError("model instance copies: out of memory");
  }
  for (int32_t i = 0; i < count; ++i) {
    uint32_t slot = 0;
    int32_t present = 0;
    if (FAILED(ReadU32(file, &slot)) || FAILED(ReadI32(file, &present))) return E_FAIL;
    // The stored handle slot is read only to step over it. The model starts as null until the
    // second loop opens it.
    copies[i] = {nullptr, 0};
    copies[i].present = present ? 1 : 0;
    // Raised entry by entry, so that if the table breaks off the destructor visits only entries
    // that were set. A failure on the third entry leaves a count of 2.
    copyCount = i + 1;
  }
  for (int32_t i = 0; i < count; ++i)
    if (copies[i].present) {
      HRESULT hr = qorModel_ReadModel(file, &copies[i].model);
      SyncReadPosition(file);
      if (FAILED(hr)) {
        // Marks the copy absent so the destructor does not try to close a model that was not read.
        copies[i].present = 0;
        return ReadError("an instance's model copy could not be read: %s", qorModel_LastReadError());
      }
    }
  return ObjectInstance::Read(file);
}

}  // namespace qorterrain
