/* The peer of the benchmark: IBalanca as gSOAP builds it from our own WSDL,
 * one thread per connection with keep-alive. Gravex returns a fixed weight,
 * LeConfiguracao a fixed word. Prints its port, then serves until killed.
 * Usage: servidor_gsoap PORT (0: any free port) */
#include <arpa/inet.h>
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/socket.h>

#include "IBalancabinding.nsmap"
#include "soapH.h"

static void *atende(void *dados) {
  struct soap *soap = (struct soap *)dados;
  pthread_detach(pthread_self());
  soap_serve(soap);
  soap_destroy(soap);
  soap_end(soap);
  soap_free(soap);
  return NULL;
}

int main(int argc, char **argv) {
  struct soap soap;
  soap_init2(&soap, SOAP_IO_KEEPALIVE, SOAP_IO_KEEPALIVE);
  soap.bind_flags = SO_REUSEADDR;
  soap.max_keep_alive = 1 << 30; /* as many requests per connection as the client sends */
  soap.recv_timeout = 10;
  soap.send_timeout = 10;
  if (!soap_valid_socket(soap_bind(&soap, "127.0.0.1", argc > 1 ? atoi(argv[1]) : 0, 1024))) {
    soap_print_fault(&soap, stderr);
    return 1;
  }
  struct sockaddr_in endereco;
  socklen_t tamanho = sizeof endereco;
  getsockname(soap.master, (struct sockaddr *)&endereco, &tamanho);
  printf("%d\n", ntohs(endereco.sin_port));
  fflush(stdout);
  for (;;) {
    if (!soap_valid_socket(soap_accept(&soap))) continue;
    struct soap *copia = soap_copy(&soap);
    pthread_t fio;
    if (!copia || pthread_create(&fio, NULL, atende, copia) != 0) {
      if (copia) soap_free(copia);
      soap_force_closesock(&soap);
    }
  }
}

int ns1__LeConfiguracao(struct soap *soap, int *resultado) {
  (void)soap;
  *resultado = 41;
  return SOAP_OK;
}

int ns1__AlteraConfiguracao(struct soap *soap, int configuracao, struct ns1__AlteraConfiguracaoResponse *r) {
  (void)soap, (void)configuracao, (void)r;
  return SOAP_OK;
}

int ns1__Gravex(struct soap *soap, char **resultado) {
  (void)soap;
  *resultado = "   1.234 kg";
  return SOAP_OK;
}
