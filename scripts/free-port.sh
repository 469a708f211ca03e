# Sourced by the dev commands: free_port prints a loopback port nothing listens on
# now. The well-known dev-server ports are shared by every project on the machine,
# and the backend trusts whatever page the chosen port serves.
free_port() {
  node -e "const s = require('net').createServer();
s.listen(0, '127.0.0.1', () => { console.log(s.address().port); s.close(); });"
}
