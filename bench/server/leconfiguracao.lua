-- wrk: the LeConfiguracao operation as our SOAP client sends it.
wrk.method = "POST"
wrk.headers["Content-Type"] = "text/xml"
wrk.headers["SOAPAction"] = '"urn:Balanca-IBalanca#LeConfiguracao"'
wrk.body = '<?xml version="1.0" encoding="UTF-8"?>'
  .. '<SOAP-ENV:Envelope xmlns:SOAP-ENV="http://schemas.xmlsoap.org/soap/envelope/"'
  .. ' xmlns:xsd="http://www.w3.org/2001/XMLSchema" xmlns:xsi="http://www.w3.org/2001/XMLSchema-instance"'
  .. ' xmlns:SOAP-ENC="http://schemas.xmlsoap.org/soap/encoding/">'
  .. '<SOAP-ENV:Body SOAP-ENV:encodingStyle="http://schemas.xmlsoap.org/soap/encoding/">'
  .. '<NS1:LeConfiguracao xmlns:NS1="urn:Balanca-IBalanca"/></SOAP-ENV:Body></SOAP-ENV:Envelope>'
