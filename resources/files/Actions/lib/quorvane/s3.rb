# frozen_string_literal: true

require 'openssl'
require 'time'
require 'quorvane/upload'

module Quorvane
  # Uploads to a bucket of the storage service: https only, path-style addresses, requests signed
  # with Signature Version 4 and sent by curl, which streams the file from disk.
  class S3
    SERVICE = 's3'
    CHUNK = 1 << 20

    def initialize(server:, access_key_id:, secret:, bucket:)
      @endpoint = server.to_s.strip.sub(%r{\Ahttps://}, '').split('/').first.to_s
      @host, port = @endpoint.match(/\A(\[[^\]]*\]|[^:]+)(?::(\d+))?\z/)&.captures
      raise Upload::UploadError, "The server name \"#{@endpoint}\" is not valid" unless @host&.match?(Upload::HOST)

      @port = port ? Upload.port(port, 443) : 443
      raise Upload::UploadError, 'No access key id is set for this action' if access_key_id.to_s.empty?
      raise Upload::UploadError, 'No secret access key is set for this action' if secret.to_s.empty?
      raise Upload::UploadError, "The bucket name \"#{bucket}\" is not valid" unless bucket.to_s.match?(/\A[a-z0-9_.-]{3,63}\z/)

      @access_key_id = access_key_id
      @secret = secret
      @bucket = bucket
      @region = S3.region_of(@host)
    end

    # The region named by the endpoint ("s3.eu-west-1.amazonaws.com", "s3-eu-west-1..."); the US one
    # for every other host.
    def self.region_of(host)
      match = host.match(/\As3[.-]([a-z0-9-]+)\.amazonaws\.com\z/)
      match && match[1] != 'external-1' ? match[1] : 'us-east-1'
    end

    # The body's hash is read once from disk for the signature; curl sends the file.
    def put(path, key, &progress)
      digest = OpenSSL::Digest.new('SHA256')
      # One buffer for the whole pass: a new string per chunk left the memory to the collector.
      buffer = String.new(capacity: CHUNK)
      File.open(path, 'rb') { |file| digest.update(buffer) while file.read(CHUNK, buffer) }
      perform('PUT', object_path(key), digest.hexdigest,
              { 'Content-Type' => 'application/octet-stream', 'x-amz-acl' => 'public-read' },
              ['--upload-file', path], &progress)
    end

    # Whether the bucket answers to these credentials.
    def check
      perform('HEAD', "/#{Upload.encode(@bucket)}", OpenSSL::Digest.hexdigest('SHA256', ''), {}, ['--head'])
    end

    private

    def object_path(key)
      "/#{Upload.encode(@bucket)}/#{Upload.encode_path(key.split('/'))}"
    end

    # The signed headers go to curl on its standard input, with the address of the request; curl's
    # output holds only the answer's status, and the body comes apart from it.
    def perform(method, path, payload_hash, headers, arguments, &progress)
      headers = headers.merge('Host' => @endpoint, 'x-amz-content-sha256' => payload_hash)
      headers['Authorization'] = S3.authorization(method: method, path: path, headers: headers,
                                                  payload_hash: payload_hash, time: Time.now, region: @region,
                                                  access_key_id: @access_key_id, secret: @secret) do |stamp|
        headers['x-amz-date'] = stamp
      end
      config = headers.map { |name, value| Upload.config_line('header', "#{name}: #{value}") }
      # Not every server answers "100 Continue"; waiting for it would stall each upload.
      config << Upload.config_line('header', 'Expect:')
      config << Upload.config_line('url', "https://#{@endpoint}#{path}")
      code, messages, status, body = Upload.run_curl(['--globoff', '--proto', '=https', '--connect-timeout', '30',
                                                      '--speed-limit', '1', '--speed-time', '300',
                                                      '--write-out', '%{http_code}', *arguments], config,
                                                     body: true, &progress)
      raise Upload::UploadError, "Could not reach #{@endpoint}: #{Upload.curl_failure(messages, status)}" unless status.success?

      code = code.strip
      raise Upload::UploadError, failure(code, body) unless code.start_with?('2')
    end

    def failure(code, body)
      detail = body[%r{<Code>([^<]*)</Code>}, 1]
      case code
      when '403' then "Access denied by #{@endpoint}#{detail ? " (#{detail})" : ''}: check the access key id and secret"
      when '404' then "The bucket \"#{@bucket}\" was not found"
      else "#{@endpoint} answered #{code}#{detail ? " (#{detail})" : ''}"
      end
    end

    # The Authorization header of a request: host, range and the x-amz- headers signed. Yields the
    # request's x-amz-date, which the caller must send.
    def self.authorization(method:, path:, headers:, payload_hash:, time:, region:, access_key_id:, secret:)
      stamp = time.utc.strftime('%Y%m%dT%H%M%SZ')
      day = time.utc.strftime('%Y%m%d')
      yield stamp if block_given?
      values = headers.to_h { |name, value| [name.downcase, Array(value).join(',').strip] }
      values['x-amz-date'] = stamp
      names = values.keys.select { |name| %w[host range].include?(name) || name.start_with?('x-amz-') }.sort
      canonical = [method, path.split('?').first, path.split('?', 2)[1].to_s,
                   names.map { |name| "#{name}:#{values[name]}\n" }.join, names.join(';'), payload_hash].join("\n")
      scope = "#{day}/#{region}/#{SERVICE}/aws4_request"
      to_sign = ['AWS4-HMAC-SHA256', stamp, scope, OpenSSL::Digest.hexdigest('SHA256', canonical)].join("\n")
      key = [day, region, SERVICE, 'aws4_request'].inject("AWS4#{secret}") do |k, part|
        OpenSSL::HMAC.digest('SHA256', k, part)
      end
      "AWS4-HMAC-SHA256 Credential=#{access_key_id}/#{scope}, SignedHeaders=#{names.join(';')}, " \
        "Signature=#{OpenSSL::HMAC.hexdigest('SHA256', key, to_sign)}"
    end
  end
end
