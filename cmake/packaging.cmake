# Install rules and packages are added here.
