// qorKernel.
