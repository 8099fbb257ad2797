// The commands of `lumetra`, one line each, in the order of `lumetra --help`.
// LUMETRA_COMMAND(x) stands for the function register_x(Registry&) defined in
// cli/cmd_x.cpp; see commands.h for how to add one.
// No include guard: commands.h and lumetra_main.cpp expand this list with
// their own definition of LUMETRA_COMMAND.
LUMETRA_COMMAND(hash)
LUMETRA_COMMAND(z)
LUMETRA_COMMAND(zm)
LUMETRA_COMMAND(keygen)
LUMETRA_COMMAND(sign)
LUMETRA_COMMAND(verify)
LUMETRA_COMMAND(encrypt)
LUMETRA_COMMAND(decrypt)
LUMETRA_COMMAND(convert)
LUMETRA_COMMAND(check_point)
LUMETRA_COMMAND(keyx)
LUMETRA_COMMAND(sm4)
LUMETRA_COMMAND(mac)
LUMETRA_COMMAND(kdf)
LUMETRA_COMMAND(hex)
LUMETRA_COMMAND(base64)
LUMETRA_COMMAND(req)
LUMETRA_COMMAND(cert)
LUMETRA_COMMAND(export)
LUMETRA_COMMAND(show)
LUMETRA_COMMAND(help)
